; The smaller details as DOS 5 has them: 30h gives BH=FFh; the PSP's handle table begins
; 01 01 01 00 02; 44h 00h for AUX (handle 3) is 80C0h; INT 11h has one printer and no serial
; port; 42h moves before the start (DX:AX FFFF:FFFF), a read there gives nothing, and a seek
; back reads again; the FIFO PIPE (made by the test) is access denied to 41h, 56h, 3Dh and 43h.
; Prints the failed check and ends with its number.
org 100h
%include "check.inc"
  mov ah, 30h
  xor al, al
  int 21h
  cmp bh, 0FFh
  expect 1
  cmp word [18h], 0101h
  expect 2
  cmp word [1Ah], 0001h
  expect 2
  cmp byte [1Ch], 02h
  expect 2
  mov ax, 4400h
  mov bx, 3
  int 21h
  check 3
  cmp dx, 80C0h
  expect 3
  int 11h
  and ax, 0CE00h                ; printers, serial ports
  cmp ax, 4000h
  expect 4
  mov ah, 3Ch
  xor cx, cx
  mov dx, data
  int 21h
  check 5
  mov [handle], ax
  mov bx, ax
  mov ah, 40h
  mov cx, 4
  mov dx, data
  int 21h
  check 5
  mov ax, 4200h
  xor cx, cx
  xor dx, dx
  int 21h
  mov ax, 4201h                 ; one byte before the start
  mov cx, 0FFFFh
  mov dx, 0FFFFh
  int 21h
  check 6
  cmp ax, 0FFFFh
  expect 6
  cmp dx, 0FFFFh
  expect 6
  mov ah, 3Fh
  mov cx, 4
  mov dx, buffer
  int 21h
  check 7
  cmp ax, 0
  expect 7
  mov ax, 4201h                 ; two bytes on: the second byte
  xor cx, cx
  mov dx, 2
  int 21h
  check 8
  cmp ax, 1
  expect 8
  mov ah, 3Fh
  mov cx, 4
  mov dx, buffer
  int 21h
  check 9
  cmp ax, 3
  expect 9
  cmp byte [buffer], 'A'
  expect 9
  mov ah, 3Eh
  int 21h
  mov ah, 41h
  mov dx, pipe
  int 21h
  error 10, 5
  mov ah, 56h
  mov dx, pipe
  mov di, newname
  int 21h
  error 11, 5
  mov ax, 3D00h
  mov dx, pipe
  int 21h
  error 12, 5
  mov ax, 4300h
  mov dx, pipe
  int 21h
  error 13, 5
  mov ax, 3D00h
  mov dx, devnull
  int 21h
  error 14, 5
  mov ax, 4C00h
  int 21h
%include "check_fail.inc"
data db 'DATA', 0
pipe db 'PIPE', 0
newname db 'NEWNAME', 0
devnull db 'Z:\DEV\NULL', 0
handle dw 0
buffer times 4 db 0
