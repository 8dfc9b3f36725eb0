; Writes its command tail to standard output as it stands, without the CR.
org 100h
  mov ah, 40h
  mov bx, 1
  xor ch, ch
  mov cl, [80h]
  mov dx, 81h
  int 21h
  mov ax, 4C00h
  int 21h
