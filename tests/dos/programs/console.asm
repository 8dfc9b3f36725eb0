; Console output with BS and CR, buffered line input, and a key read with echo; the
; return code is the key read.
org 100h
  mov dx, banner
  mov ah, 09h
  int 21h
  mov ah, 02h
  mov dl, 'X'
  int 21h
  mov dl, 08h          ; BS: the next character overwrites the X
  int 21h
  mov dl, 'Y'
  int 21h
  mov dl, 0Dh          ; CR then LF
  int 21h
  mov dl, 0Ah
  int 21h
  mov ah, 40h          ; handle 1
  mov bx, 1
  mov cx, prompt_end - prompt
  mov dx, prompt
  int 21h
  mov ah, 0Ah
  mov dx, line
  int 21h
  mov ah, 02h
  mov dl, 0Ah
  int 21h
  mov ah, 40h          ; the line back
  mov bx, 1
  xor ch, ch
  mov cl, [line + 1]
  mov dx, line + 2
  int 21h
  mov ah, 01h
  int 21h
  mov ah, 4Ch
  int 21h
banner db 'console', 13, 10, '$'
prompt db 'name? '
prompt_end:
line db 10, 0
  times 12 db 0
