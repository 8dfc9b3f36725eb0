; Sets the BIOS keyboard flags byte to all four locks (F0h), has 61h 2Eh write the status line
; at row 22, and ends with the flags as 16h 02h gives them.
org 100h
  mov ax, 40h
  mov es, ax
  mov byte [es:17h], 0F0h
  mov ax, 2E01h
  mov dx, 1600h
  int 61h
  mov ah, 2
  int 16h
  mov ah, 4Ch
  int 21h
