; Waits for the key q with INT 21h 08h, as a "press q to go on" prompt does; ends with 0.
org 100h
next:
  mov ah, 08h
  int 21h
  cmp al, 'q'
  jne next
  mov ax, 4C00h
  int 21h
