; A transfer program's start: it clears the screen (a mode set), says what it waits for and
; waits for a key, as it would wait for the other end; then it writes "Done" at the start of
; the last row into video memory and waits for a second key.
org 100h
  mov ax, 0003h
  int 10h
  mov dx, waiting
  mov ah, 09h
  int 21h
  xor ah, ah
  int 16h
  mov ax, 0B800h
  mov es, ax
  mov di, 24 * 160
  mov si, done
  mov cx, 4
  mov ah, 07h
.write:
  lodsb
  stosw
  loop .write
  xor ah, ah
  int 16h
  mov ax, 4C00h
  int 21h
waiting: db 'Waiting for the pocket computer...', 13, 10, '$'
done: db 'Done'
