; A word read at offset FFFFh: an 8086 would wrap, this core raises a general protection fault.
org 100h
  mov ax, [0FFFFh]
  mov ax, 4C00h
  int 21h
