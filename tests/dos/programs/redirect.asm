; Runs LIBCC.COM with its input from IN.TXT and its output to OUT.TXT, as a shell redirects a
; child: handles 0 and 1 duplicated (45h), replaced (46h) for the EXEC and put back after it.
; Prints "back" on the screen and ends with the child's return code, or 1 when a call failed.
org 100h
  mov sp, stack_top
  mov ah, 4Ah
  mov bx, (stack_top - $$ + 100h + 15) / 16
  int 21h
  mov ax, 3D00h                ; the input
  mov dx, in_name
  int 21h
  jc failed
  mov [input], ax
  mov ah, 3Ch                  ; the output
  xor cx, cx
  mov dx, out_name
  int 21h
  jc failed
  mov [output], ax
  mov ah, 45h                  ; keep the console handles
  xor bx, bx
  int 21h
  mov [saved0], ax
  mov ah, 45h
  mov bx, 1
  int 21h
  mov [saved1], ax
  mov ah, 46h
  mov bx, [input]
  xor cx, cx
  int 21h
  mov ah, 46h
  mov bx, [output]
  mov cx, 1
  int 21h
  mov ah, 3Eh
  mov bx, [input]
  int 21h
  mov ah, 3Eh
  mov bx, [output]
  int 21h
  mov [block + 4], cs
  mov [block + 8], cs
  mov [block + 12], cs
  mov ax, 4B00h
  mov dx, child
  mov bx, block
  push ds
  pop es
  int 21h
  jc failed
  mov ah, 46h                  ; the console back
  mov bx, [saved0]
  xor cx, cx
  int 21h
  mov ah, 46h
  mov bx, [saved1]
  mov cx, 1
  int 21h
  mov ah, 3Eh
  mov bx, [saved0]
  int 21h
  mov ah, 3Eh
  mov bx, [saved1]
  int 21h
  mov ah, 09h
  mov dx, back
  int 21h
  mov ah, 4Dh
  int 21h
  mov ah, 4Ch
  int 21h
failed:
  mov ax, 4C01h
  int 21h
in_name db 'IN.TXT', 0
out_name db 'OUT.TXT', 0
child db 'LIBCC.COM', 0
back db 'back', 13, 10, '$'
tail db 11, ' alpha beta', 13
fcb db 0, '           ', 0, 0, 0, 0
block dw 0, tail, 0, fcb, 0, fcb, 0
input dw 0
output dw 0
saved0 dw 0
saved1 dw 0
  times 256 db 0
stack_top:
