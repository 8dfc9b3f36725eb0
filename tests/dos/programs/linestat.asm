; Reads the ports' lines at once, as a transfer program does that starts by asking whether the
; other end is ready: INT 17h's status of LPT1, then INT 14h's status of COM1. Writes AH of the
; first and AL (the modem status) of the second in hexadecimal at the top left.
org 100h
  mov ah, 02h
  xor dx, dx
  int 17h
  mov bl, ah
  mov ah, 03h
  xor dx, dx
  int 14h
  mov bh, al
  push bx
  mov ah, 02h                   ; written at the top left, whatever ran before
  xor bh, bh
  xor dx, dx
  int 10h
  pop bx
  mov al, bl
  call hex
  mov al, bh
  call hex
  mov ax, 4C00h
  int 21h
%include "hex_byte.inc"
