; Floods the screen: 40 writes of 57,344 characters each to handle 1, then ends.
org 100h
  mov di, buffer
  mov cx, 0E000h
  mov al, 'x'
  rep stosb
  mov si, 40
again:
  mov ah, 40h
  mov bx, 1
  mov cx, 0E000h
  mov dx, buffer
  int 21h
  dec si
  jnz again
  mov ax, 4C00h
  int 21h
buffer:
