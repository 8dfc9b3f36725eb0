; Polls INT 16h 01h until a key waits, then ends with its character as the return code.
org 100h
again:
  mov ah, 1
  int 16h
  jz again
  xor ah, ah
  int 16h
  mov ah, 4Ch
  int 21h
