; For benchmarks/dos_key_latency.py: hooks INT 09h with a handler that ends the program at the
; first scan code, then waits for a key through INT 16h ("wait" as the command tail) or runs a
; busy loop.
org 100h
  mov ax, 2509h
  mov dx, handler
  int 21h
  mov dx, ready
  mov ah, 9
  int 21h
  cmp byte [80h], 0
  je .busy
  xor ah, ah
  int 16h
.busy:
  jmp .busy
handler:
  in al, 60h
  mov ax, 4C2Ah
  int 21h
ready db 'ready', 13, 10, '$'
