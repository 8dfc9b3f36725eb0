; A timer handler that chains to the BIOS's with flags of its own (CF clear) while the main
; loop tests a carry it has just set: the BIOS's IRET must give back the FLAGS of the code it
; interrupted. The timer runs at 1 kHz for 300 interrupts, every one chained. Return code 0,
; or 1 when the loop saw its carry lost.
org 100h
  mov ax, 3508h
  int 21h
  mov [old], bx
  mov [old + 2], es
  mov ax, 2508h
  mov dx, handler
  int 21h
  cli
  mov al, 34h
  out 43h, al
  mov ax, 1193
  out 40h, al
  mov al, ah
  out 40h, al
  sti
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
  cli
  mov al, 36h
  out 43h, al
  xor al, al
  out 40h, al
  out 40h, al
  sti
  push ds
  lds dx, [old]
  mov ax, 2508h
  int 21h
  pop ds
  mov al, bl
  mov ah, 4Ch
  int 21h

handler:
  inc word [cs:count]
  clc
  jmp far [cs:old]

old dd 0
count dw 0
