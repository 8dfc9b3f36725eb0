; A transfer program on LPT1 with a transfer cable's nibble handshake: "/T NAME" sends the
; file's length (a word) and its bytes, each as two nibbles on data lines 0-3 with line 4
; toggled; the peer answers each nibble by showing it on status lines 3-6 with line 7 equal
; to the toggle. Ends with 0, 9 when the file cannot be read, 4 when an answer is wrong, 5
; when the peer stops answering.
org 100h
  call read_file
  mov ax, 40h
  mov es, ax
  mov bp, [es:08h]
  lea dx, [bp + 1]              ; the peer is there when line 7 shows the toggle's start, 0
  xor cx, cx
  mov di, 400h
.ready:
  in al, dx
  test al, 80h
  jz .start
  loop .ready
  dec di
  jnz .ready
  mov ax, 4C05h
  int 21h
.start:
  mov al, [length]
  call send_byte
  mov al, [length + 1]
  call send_byte
  mov si, buf
  mov cx, [length]
  jcxz .done
.next:
  lodsb
  call send_byte
  loop .next
.done:
  mov ax, 4C00h
  int 21h
send_byte:
  push ax
  and al, 0Fh
  call send_nibble
  pop ax
  shr al, 4
  call send_nibble
  ret
; AL: the nibble.
send_nibble:
  push cx
  xor byte [phase], 10h
  mov ah, al
  or al, [phase]
  mov dx, bp
  out dx, al
  inc dx
  xor cx, cx
  mov di, 400h                  ; polls: 64 M
.wait:
  in al, dx
  mov bl, al
  shr bl, 3
  and bl, 10h
  cmp bl, [phase]
  je .answered
  loop .wait
  dec di
  jnz .wait
  mov ax, 4C05h
  int 21h
.answered:
  shr al, 3
  and al, 0Fh
  cmp al, ah
  jne .wrong
  pop cx
  ret
.wrong:
  mov ax, 4C04h
  int 21h
phase db 0
%include "ftfile.inc"
buf:
