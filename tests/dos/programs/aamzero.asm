; AAM 0 with DOS's own INT 0 handler.
org 100h
  mov ax, 12h
  aam 0
  mov ax, 4C00h
  int 21h
