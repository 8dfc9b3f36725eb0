; Device names in directories, as DOS 5 has them: find first on NUL, SUBD\NUL and C:\NUL finds
; the device (attribute 40h, the name without an extension); NOPE\NUL is error 3 for find
; first and open, SUBD\NUL opens. Prints the failed check and ends with its number.
org 100h
%include "check.inc"
  mov ah, 39h
  mov dx, subd
  int 21h                       ; SUBD
  check 1
  mov ah, 4Eh
  xor cx, cx
  mov dx, nul
  int 21h
  check 2
  cmp byte [80h + 15h], 40h
  mov byte [step], 3
  jne fail
  cmp word [80h + 1Eh], 'NU'
  jne fail
  cmp word [80h + 20h], 'L'
  jne fail
  mov ah, 4Eh
  mov dx, subnul
  int 21h
  check 4
  mov ah, 4Eh
  mov dx, rootnul
  int 21h
  check 5
  mov ah, 4Fh
  int 21h
  error 6, 12h                  ; no more after the device
  mov ah, 4Eh
  mov dx, nopenul
  int 21h
  error 7, 3
  mov ax, 3D00h
  mov dx, nopenul
  int 21h
  error 8, 3
  mov ax, 3D02h
  mov dx, subnul
  int 21h
  check 9
  mov bx, ax
  mov ax, 4400h
  int 21h
  check 10
  cmp dx, 8084h                 ; NUL
  mov byte [step], 10
  jne fail
  mov ah, 3Eh
  int 21h
  mov ah, 3Ah
  mov dx, subd
  int 21h
  mov ax, 4C00h
  int 21h
%include "check_fail.inc"
subd db 'SUBD', 0
nul db 'NUL', 0
subnul db 'SUBD\NUL', 0
rootnul db 'C:\NUL', 0
nopenul db 'NOPE\NUL', 0
