; A timer handler that chains to the BIOS's with flags of its own (CF clear) while the main
; loop tests a carry it has just set: the BIOS's IRET must give back the FLAGS of the code it
; interrupted. The timer runs at 1 kHz for 300 interrupts, every one chained. Return code 0,
; or 1 when the loop saw its carry lost.
org 100h
  mov dx, handler
  call timer_1khz_on
  mov bl, 0
.loop:
  stc
  jnc .lost
  cmp word [count], 300
  jb .loop
  jmp .done
.lost:
  mov bl, 1
.done:
  call timer_1khz_off
  mov al, bl
  mov ah, 4Ch
  int 21h

handler:
  inc word [cs:count]
  clc
  jmp far [cs:old]

old dd 0
count dw 0
%include "timer_1khz.inc"
