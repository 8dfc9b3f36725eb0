; Console output of a program run as a tool: 09h, 40h on handle 1, on handle 2 and on a copy of
; handle 2, 02h, INT 29h and the BIOS teletype, with code page 437 characters and CR LF line
; ends, then 30 lines that scroll the screen. Ends with return code 7.
org 100h
  mov dx, text09
  mov ah, 09h
  int 21h
  mov ah, 40h
  mov bx, 1
  mov cx, text40_end - text40
  mov dx, text40
  int 21h
  mov ah, 40h
  mov bx, 2
  mov cx, warning_end - warning
  mov dx, warning
  int 21h
  mov ah, 45h             ; a copy of handle 2
  mov bx, 2
  int 21h
  mov bx, ax
  mov ah, 40h
  mov cx, copy_end - copy
  mov dx, copy
  int 21h
  mov ah, 02h
  mov dl, 'c'
  int 21h
  mov al, 'd'
  int 29h
  mov ax, 0E65h           ; 'e', CR, LF by teletype
  int 10h
  mov al, 0Dh
  int 10h
  mov al, 0Ah
  int 10h
  mov cx, 30
lines:
  push cx
  mov dx, line
  mov ah, 09h
  int 21h
  pop cx
  loop lines
  mov ax, 4C07h
  int 21h
text09 db '09h: caf', 82h, ' ', 0CDh, 0CDh, 13, 10, '$'
text40 db '40h: ', 9Ch, ' 1', 13, 10
text40_end:
warning db 'warning', 13, 10
warning_end:
copy db 'copy', 13, 10
copy_end:
line db 'scrolled', 13, 10, '$'
