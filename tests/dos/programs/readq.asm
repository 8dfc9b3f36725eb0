; Reads standard input with INT 21h 3Fh until a read starts with q; ends with 0.
org 100h
next:
  mov ah, 3Fh
  xor bx, bx
  mov cx, 16
  mov dx, buffer
  int 21h
  cmp byte [buffer], 'q'
  jne next
  mov ax, 4C00h
  int 21h
buffer: times 16 db 0
