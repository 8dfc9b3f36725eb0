; Exchanges 64 KiB both ways over COM1 at 115,200 baud driven by its interrupt (IRQ 4 through
; the interrupt controller, vector 0Ch): the handler reads every byte the UART has and fills
; the transmit FIFO sixteen bytes at a time; the main loop only waits. Bytes as in SERPOLL:
; sends low(i) xor high(i), checks low(i) + high(i). Ends with 0, 1 for a wrong byte, 2 when
; the line stays idle too long, 3 when the handler never ran.
org 100h
  mov ax, 350Ch
  int 21h
  mov [old], bx
  mov [old + 2], es
  mov ax, 250Ch
  mov dx, handler
  int 21h
  mov dx, 3FBh
  mov al, 80h
  out dx, al
  mov dx, 3F8h
  mov al, 1                     ; 115,200 baud
  out dx, al
  inc dx
  xor al, al
  out dx, al
  mov dx, 3FBh
  mov al, 03h
  out dx, al
  mov dx, 3FAh
  mov al, 0C7h                  ; FIFO on, trigger at 14
  out dx, al
  mov dx, 3FCh
  mov al, 0Bh                   ; DTR, RTS, OUT2 (the line to the controller)
  out dx, al
  cli
  in al, 21h
  and al, 0EFh                  ; IRQ 4 unmasked
  out 21h, al
  mov dx, 3F9h
  mov al, 03h                   ; received data and THR empty
  out dx, al
  sti
  xor bp, bp
  xor cx, cx
  mov si, [received]
.wait:
  cmp byte [wrong], 0
  jne .wrong
  mov al, [tx_done]
  and al, [rx_done]
  jnz .done
  mov ax, [received]
  cmp ax, si
  je .idle
  mov si, ax
  xor bp, bp
  xor cx, cx
  jmp .wait
.idle:
  inc bp
  jnz .wait
  inc cx
  cmp cx, 4000h
  jb .wait
  mov al, 2
  jmp .end
.wrong:
  mov al, 1
  jmp .end
.done:
  xor al, al
  cmp byte [calls], 0
  jne .end
  mov al, 3
.end:
  push ax
  cli
  mov dx, 3F9h
  xor al, al
  out dx, al
  in al, 21h
  or al, 10h
  out 21h, al
  sti
  push ds
  lds dx, [old]
  mov ax, 250Ch
  int 21h
  pop ds
  pop ax
  mov ah, 4Ch
  int 21h

handler:
  push ax
  push bx
  push cx
  push dx
  push ds
  push cs
  pop ds
  mov byte [calls], 1
.cause:
  mov dx, 3FAh
  in al, dx
  test al, 01h
  jnz .end_of_interrupt
  and al, 0Eh
  cmp al, 02h
  je .transmit
.receive:
  mov dx, 3FDh
  in al, dx
  test al, 01h
  jz .cause
  mov dx, 3F8h
  in al, dx
  cmp byte [rx_done], 0
  jne .bad
  mov bx, [received]
  add bl, bh
  cmp al, bl
  jne .bad
  inc word [received]
  jnz .receive
  mov byte [rx_done], 1
  jmp .receive
.bad:
  mov byte [wrong], 1
  jmp .receive
.transmit:
  cmp byte [tx_done], 0
  jne .cause
  mov cx, 16
  mov dx, 3F8h
.fill:
  mov bx, [sent]
  xor bl, bh
  mov al, bl
  out dx, al
  inc word [sent]
  jz .all_sent
  loop .fill
  jmp .cause
.all_sent:
  mov byte [tx_done], 1
  jmp .cause
.end_of_interrupt:
  mov al, 20h
  out 20h, al
  pop ds
  pop dx
  pop cx
  pop bx
  pop ax
  iret

old dd 0
sent dw 0
received dw 0
tx_done db 0
rx_done db 0
wrong db 0
calls db 0
