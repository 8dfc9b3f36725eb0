; Writes over the INT 21h stub in the ROM (the writes are dropped), then reaches INT 21h by a
; far call to that stub, as a program chaining to DOS does: it ends with return code 5 and the
; carry of a failing call merged into the flags it pushed.
org 100h
  mov ax, 0F000h
  mov es, ax
  mov word [es:0084h], 0
  mov byte [es:0086h], 0
  mov ah, 41h            ; delete a file that is not there: CF set
  mov dx, missing
  pushf
  call far [cs:stub]
  jnc wrong
  cmp ax, 2
  jne wrong
  mov ax, 4C05h
  pushf
  call far [cs:stub]
wrong:
  mov ax, 4C01h
  int 21h
stub dw 0084h, 0F000h
missing db 'NOSUCH.TXT', 0
