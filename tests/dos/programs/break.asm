; Ctrl-C: with its own INT 23h handler (the first Ctrl-C runs it, the call is made again),
; then with DOS's (the second Ctrl-C ends the program).
org 100h
  mov ax, 3523h
  int 21h
  mov [saved], bx
  mov [saved + 2], es
  mov ax, 2523h
  mov dx, handler
  int 21h
  mov ah, 08h            ; reads: the handler runs, then the read is made again
  int 21h
  mov ah, 02h
  mov dl, al
  int 21h
  mov ax, 2523h          ; back to DOS's handler
  lds dx, [cs:saved]
  int 21h
  push cs
  pop ds
  mov ah, 08h
  int 21h
  mov ax, 4C01h          ; not reached
  int 21h
handler:
  push ax
  push dx
  mov ah, 02h
  mov dl, 'H'
  int 21h
  pop dx
  pop ax
  iret
saved dd 0
