; Fills the disk: writes 4 KiB blocks to FILL.DAT until a write fails or comes up short, then
; closes the file and ends with return code 0 (1 when the file cannot be created).
org 100h
  mov ah, 3Ch
  xor cx, cx
  mov dx, name
  int 21h
  jc failed
  mov bx, ax
again:
  mov ah, 40h
  mov cx, 4096
  mov dx, block
  int 21h
  jc full
  cmp ax, 4096
  je again
full:
  mov ah, 3Eh
  int 21h
  mov ax, 4C00h
  int 21h
failed:
  mov ax, 4C01h
  int 21h
name db 'FILL.DAT', 0
block times 4096 db 'F'
