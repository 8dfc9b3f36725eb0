; A transfer program on COM1 through INT 14h: "/T NAME" sends the file's length (a word) and
; its bytes at 115,200 baud, 8 data bits, no parity. Ends with 0, 9 when the file cannot be
; read, 3 when a byte cannot be sent.
org 100h
  call read_file
  mov ah, 04h                   ; extended initialise: no break, no parity, 1 stop bit, 8 bits
  xor al, al
  xor bx, bx
  mov ch, 3
  mov cl, 11                    ; 115,200 baud
  xor dx, dx
  int 14h
  mov al, [length]
  call send
  mov al, [length + 1]
  call send
  mov si, buf
  mov cx, [length]
  jcxz .done
.next:
  lodsb
  call send
  loop .next
.done:
  mov ax, 4C00h
  int 21h
send:
  mov ah, 01h
  xor dx, dx
  int 14h
  test ah, 80h
  jnz .failed
  ret
.failed:
  mov ax, 4C03h
  int 21h
%include "ftfile.inc"
buf:
