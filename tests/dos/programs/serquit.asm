; A serial line whose peer goes away: COM1 at 115,200 baud 8N1 with its FIFO, bytes sent one
; after the other polling THRE until the peer has gone (CTS, DSR and DCD off), then 1000 more
; and TEMT, as on a line with nothing attached; then INT 14h's send, which times out for want
; of DSR and CTS. Ends with INT 14h's AH; 1 when THRE or TEMT did not come back, 2 when the
; lines stayed on.
org 100h
BASE equ 3F8h
  mov dx, BASE + 3
  mov al, 80h
  out dx, al
  mov dx, BASE
  mov al, 1
  out dx, al
  inc dx
  xor al, al
  out dx, al
  mov dx, BASE + 3
  mov al, 3
  out dx, al
  mov dx, BASE + 2
  mov al, 0C7h
  out dx, al
  mov dx, BASE + 4
  mov al, 3
  out dx, al
  xor bp, bp                    ; the bytes sent while the peer was there
.while_there:
  call send
  mov dx, BASE + 6
  in al, dx
  test al, 0B0h
  jz .gone
  dec bp
  jnz .while_there
  mov ax, 4C02h
  int 21h
.gone:
  mov bp, 1000
.after:
  call send
  dec bp
  jnz .after
  mov ah, 40h                   ; TEMT
  call wait_lsr
  mov ax, 0100h + 'x'
  xor dx, dx
  int 14h
  mov al, ah
  mov ah, 4Ch
  int 21h

send:                           ; one byte once THRE is set
  mov ah, 20h
  call wait_lsr
  mov dx, BASE
  mov ax, bp
  out dx, al
  ret

wait_lsr:                       ; until LSR has a bit of AH, or exit 1 after 16 x 65536 polls
  mov bx, 16
  xor cx, cx
  mov dx, BASE + 5
.poll:
  in al, dx
  test al, ah
  jnz .ready
  loop .poll
  dec bx
  jnz .poll
  mov ax, 4C01h
  int 21h
.ready:
  ret
