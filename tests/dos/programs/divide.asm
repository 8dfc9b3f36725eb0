; A division by zero with DOS's own INT 0 handler.
org 100h
  xor bl, bl
  mov ax, 5
  div bl
  mov ax, 4C00h
  int 21h
