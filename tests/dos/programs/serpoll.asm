; Exchanges 64 KiB both ways over COM1 at 115,200 baud with the FIFO on, polling the line
; status: sends byte i = low(i) xor high(i) while it receives and checks byte i = low(i) +
; high(i). Ends with 0, 1 for a wrong byte received, 2 when the line stays idle too long.
org 100h
  mov dx, 3FBh
  mov al, 80h                   ; the divisor latch
  out dx, al
  mov dx, 3F8h
  mov al, 1                     ; 115,200 baud
  out dx, al
  inc dx
  xor al, al
  out dx, al
  mov dx, 3FBh
  mov al, 03h                   ; 8 data bits, no parity, 1 stop bit
  out dx, al
  mov dx, 3FAh
  mov al, 0C7h                  ; FIFO on and cleared, trigger at 14
  out dx, al
  mov dx, 3FCh
  mov al, 0Bh                   ; DTR, RTS, OUT2
  out dx, al
  mov dx, 3F9h
  xor al, al                    ; no interrupts
  out dx, al
  xor si, si                    ; bytes sent
  xor di, di                    ; bytes received
  xor bp, bp                    ; idle polls, low word
  xor cx, cx                    ; and high
.poll:
  mov dx, 3FDh
  in al, dx
  test al, 01h
  jz .send
  mov dx, 3F8h
  in al, dx
  cmp byte [rx_done], 0
  jne .wrong
  mov bx, di
  add bl, bh
  cmp al, bl
  jne .wrong
  xor bp, bp
  xor cx, cx
  inc di
  jnz .poll
  mov byte [rx_done], 1
  jmp .poll
.send:
  test al, 20h
  jz .idle
  cmp byte [tx_done], 0
  jne .idle
  mov bx, si
  xor bl, bh
  mov al, bl
  mov dx, 3F8h
  out dx, al
  xor bp, bp
  xor cx, cx
  inc si
  jnz .poll
  mov byte [tx_done], 1
  jmp .poll
.idle:
  mov al, [tx_done]
  and al, [rx_done]
  jnz .done
  inc bp
  jnz .poll
  inc cx
  cmp cx, 200h                  ; 32 M polls without a byte
  jb .poll
  mov ax, 4C02h
  int 21h
.wrong:
  mov ax, 4C01h
  int 21h
.done:
  mov ax, 4C00h
  int 21h
tx_done db 0
rx_done db 0
