; Runs CHILD.COM with a command tail through EXEC and ends with the child's return code
; (from 4Dh) plus 10h, or 1 when EXEC failed.
org 100h
  mov sp, stack_top
  mov ah, 4Ah
  mov bx, (stack_top - $$ + 100h + 15) / 16
  int 21h
  mov [block + 4], cs
  mov [block + 8], cs
  mov [block + 12], cs
  mov ax, 4B00h
  mov dx, child
  mov bx, block
  int 21h
  jc failed
  mov ah, 4Dh
  int 21h
  add al, 10h
  mov ah, 4Ch
  int 21h
failed:
  mov ax, 4C01h
  int 21h
child db 'CHILD.COM', 0
tail db 10, ' alpha.txt', 13
fcb1 db 0, 'ALPHA   TXT', 0, 0, 0, 0
fcb2 db 0, '           ', 0, 0, 0, 0
block dw 0, tail, 0, fcb1, 0, fcb2, 0
  times 256 db 0
stack_top:
