; Find first in a subdirectory gives . and .. first (attribute 10h), then the files; at the
; root neither; without the directory attribute neither. Prints the failed check and ends
; with its number.
org 100h
%include "check.inc"
  mov ah, 39h
  mov dx, subd
  int 21h
  check 1
  mov ah, 3Ch
  xor cx, cx
  mov dx, afile
  int 21h
  check 2
  mov bx, ax
  mov ah, 3Eh
  int 21h
  mov ah, 4Eh
  mov cx, 10h
  mov dx, suball
  int 21h
  check 3
  cmp word [80h + 1Eh], '.'
  expect 3
  cmp byte [80h + 15h], 10h
  expect 3
  mov ah, 4Fh
  int 21h
  check 4
  cmp word [80h + 1Eh], '..'
  expect 4
  cmp byte [80h + 20h], 0
  expect 4
  mov ah, 4Fh
  int 21h
  check 5
  cmp word [80h + 1Eh], 'A.'
  expect 5
  mov ah, 4Fh
  int 21h
  error 6, 12h
  mov ah, 4Eh                   ; without 10h: the file first
  xor cx, cx
  mov dx, suball
  int 21h
  check 7
  cmp word [80h + 1Eh], 'A.'
  expect 7
  mov ah, 4Eh                   ; at the root: SUBD first (the program is DOTS.COM)
  mov cx, 10h
  mov dx, rootall
  int 21h
  check 8
  cmp byte [80h + 1Eh], '.'
  mov byte [step], 8
  je fail
  mov ax, 4C00h
  int 21h
%include "check_fail.inc"
subd db 'SUBD', 0
afile db 'SUBD\A.TXT', 0
suball db 'SUBD\*.*', 0
rootall db '*.*', 0
