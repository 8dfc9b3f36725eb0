; Attributes kept and honoured: 43h sets read-only, hidden and system and reads them back;
; find first shows the hidden file only when asked; a read-only file cannot be deleted (41h),
; renamed (56h) or opened for writing (3Dh), but opens for reading; once plain it is deleted.
; KEEP.TXT is left read-only, hidden and archived for the test to look at on the host. Prints
; the failed check and ends with its number.
org 100h
%include "check.inc"
  mov ah, 3Ch
  xor cx, cx
  mov dx, file
  int 21h
  check 1
  mov bx, ax
  mov ah, 3Eh
  int 21h
  mov ax, 4301h
  mov cx, 07h                   ; read-only, hidden, system
  mov dx, file
  int 21h
  check 2
  mov ax, 4300h
  mov dx, file
  int 21h
  check 3
  cmp cx, 07h
  expect 3
  mov ah, 4Eh
  xor cx, cx
  mov dx, all
  int 21h
  error 4, 12h                  ; hidden from a plain search
  mov ah, 4Eh
  mov cx, 06h
  mov dx, all
  int 21h
  check 5
  cmp byte [80h + 15h], 07h
  expect 5
  mov ah, 41h
  mov dx, file
  int 21h
  error 6, 5
  mov ah, 56h
  mov dx, file
  mov di, other
  int 21h
  error 7, 5
  mov ax, 3D01h
  mov dx, file
  int 21h
  error 8, 5
  mov ax, 3D02h
  mov dx, file
  int 21h
  error 9, 5
  mov ax, 3D00h
  mov dx, file
  int 21h
  check 10
  mov bx, ax
  mov ah, 3Eh
  int 21h
  mov ax, 4301h
  mov cx, 20h
  mov dx, file
  int 21h
  check 11
  mov ah, 41h
  mov dx, file
  int 21h
  check 12
  mov ah, 3Ch                   ; KEEP.TXT: read-only, hidden, archive
  mov cx, 23h
  mov dx, keep
  int 21h
  check 13
  mov bx, ax
  mov ah, 3Eh
  int 21h
  mov ax, 4300h
  mov dx, keep
  int 21h
  check 14
  cmp cx, 23h
  expect 14
  mov ax, 4C00h
  int 21h
%include "check_fail.inc"
file db 'FILE.TXT', 0
other db 'OTHER.TXT', 0
keep db 'KEEP.TXT', 0
all db 'FILE.TXT', 0
