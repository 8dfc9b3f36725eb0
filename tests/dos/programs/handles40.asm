; 67h grows the handle table outside the PSP: after shrinking its memory and asking for 40
; handles, PSP:32h is 40, PSP:34h points outside the PSP, and 35 files open (handles 5-39);
; the 36th open is error 4. Prints the failed check and ends with its number.
org 100h
%include "check.inc"
  mov ah, 4Ah                   ; keep 4 KiB
  mov bx, 100h
  int 21h
  check 1
  mov ah, 67h
  mov bx, 40
  int 21h
  check 2
  mov byte [step], 3
  cmp word [32h], 40
  jne fail
  mov ax, cs
  cmp [36h], ax
  je fail
  mov ah, 3Ch                   ; a file to open many times
  xor cx, cx
  mov dx, name
  int 21h
  check 4
  mov bx, ax
  mov ah, 3Eh
  int 21h
  mov cx, 35
opening:
  push cx
  mov ax, 3D00h
  mov dx, name
  int 21h
  pop cx
  check 5
  loop opening
  mov byte [step], 6
  cmp ax, 39                    ; the last handle
  jne fail
  mov ax, 3D00h
  mov dx, name
  int 21h
  mov byte [step], 7
  jnc fail
  cmp ax, 4
  jne fail
  mov ax, 4C00h
  int 21h
%include "check_fail.inc"
name db 'MANY.TXT', 0
