; The timer as programs use it: latched counts and the read-back command on channel 0, then the
; tick sped up to 1 kHz (channel 0, mode 2, count 1193) under a handler of its own that counts each
; interrupt and passes one in about 55 on to the BIOS (each time its 1193s add up to 65536). It
; counts the interrupts of 18 BIOS ticks, puts the timer and the vector back and writes what it
; found to RESULT.TXT; the return code is 0 when all was as on a PC.
org 100h
  mov byte [failed], 0
  ; Two latched counts a moment apart: the second is lower (tried a few times, as the count may
  ; have been reloaded in between).
  mov si, 5
.latch:
  call latched
  mov bx, ax
  mov cx, 400
.delay:
  loop .delay
  call latched
  sub bx, ax
  jz .again
  cmp bx, 8000h
  jb .falls
.again:
  dec si
  jnz .latch
  mov dx, no_fall
  call fail
  jmp .readback
.falls:
  mov dx, falls
  call line
.readback:
  ; Read-back of channel 0's status and count: mode 3, low then high byte.
  cli
  mov al, 0C2h
  out 43h, al
  in al, 40h
  mov ah, al
  in al, 40h
  in al, 40h
  sti
  and ah, 3Fh
  cmp ah, 36h
  je .status_ok
  mov dx, bad_status
  call fail
  jmp .fast
.status_ok:
  mov dx, status_ok
  call line
.fast:
  mov dx, handler
  call timer_1khz_on
  mov ax, 40h
  mov es, ax
  mov bx, [es:6Ch]
.sync:
  cmp bx, [es:6Ch]
  je .sync
  mov word [count], 0
  mov bx, [es:6Ch]
.wait:
  mov ax, [es:6Ch]
  sub ax, bx
  cmp ax, 18
  jb .wait
  mov di, [count]
  call timer_1khz_off
  mov ax, di
  call number
  ; 18 ticks of 65536 clocks are 988.8 interrupts of 1193.
  cmp di, 985
  jb .slow
  cmp di, 992
  ja .slow
  mov dx, fast_ok
  call line
  jmp .end
.slow:
  mov dx, fast_bad
  call fail
.end:
  call save
  mov al, [failed]
  mov ah, 4Ch
  int 21h

; The latched count of channel 0 in AX.
latched:
  cli
  xor al, al
  out 43h, al
  in al, 40h
  mov ah, al
  in al, 40h
  xchg al, ah
  sti
  ret

handler:
  push ax
  inc word [cs:count]
  add word [cs:sum], 1193
  jc .chain
  mov al, 20h
  out 20h, al
  pop ax
  iret
.chain:
  pop ax
  jmp far [cs:old]

; Shows AX in decimal on the screen.
number:
  mov cx, 0
  mov bx, 10
.digit:
  xor dx, dx
  div bx
  push dx
  inc cx
  test ax, ax
  jnz .digit
.out:
  pop dx
  add dl, '0'
  mov ah, 2
  int 21h
  loop .out
  mov dl, ' '
  int 21h
  ret

falls db 'latched counts fall', 13, 10, '$'
no_fall db 'latched counts do not fall', 13, 10, '$'
status_ok db 'read-back: mode 3, low then high byte', 13, 10, '$'
bad_status db 'read-back: wrong status', 13, 10, '$'
fast_ok db 'at 1 kHz: 55 interrupts per BIOS tick', 13, 10, '$'
fast_bad db 'at 1 kHz: wrong count of interrupts', 13, 10, '$'
old dd 0
count dw 0
sum dw 0
%include "timer_1khz.inc"
%include "result.inc"
