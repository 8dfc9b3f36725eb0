; Device names in directories, as DOS 5 has them: find first on NUL, SUBD\NUL and C:\NUL finds
; the device (attribute 40h, the name without an extension); NOPE\NUL is error 3 for find
; first and open, SUBD\NUL opens. Prints the failed check and ends with its number.
org 100h
%macro check 1                  ; carry clear, or fail
  mov byte [step], %1
  jc fail
%endmacro
%macro error 2                  ; carry set with AX = %2, or fail
  mov byte [step], %1
  jnc fail
  cmp ax, %2
  jne fail
%endmacro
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
fail:
  mov ah, 9
  mov dx, failed
  int 21h
  mov al, [step]
  aam
  add ax, '00'
  xchg al, ah
  mov [number], ax
  mov ah, 9
  mov dx, number
  int 21h
  mov ah, 4Ch
  mov al, [step]
  int 21h
subd db 'SUBD', 0
nul db 'NUL', 0
subnul db 'SUBD\NUL', 0
rootnul db 'C:\NUL', 0
nopenul db 'NOPE\NUL', 0
failed db 'failed check $'
number db '00', 13, 10, '$'
step db 0
