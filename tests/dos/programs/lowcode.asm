; Code in the lowest page, as small resident programs of the period put there: a routine copied
; to the program communication area (0000:04F0h), called far, and run again after it was
; changed. Return code 0 when both calls gave what the routine's bytes said at the time.
org 100h
  xor ax, ax
  mov es, ax
  mov di, 04F0h
  mov si, routine
  mov cx, routine_end - routine
  cld
  rep movsb
  call far [cs:low]
  cmp ax, 1234h
  jne .wrong
  mov word [es:04F1h], 5678h  ; the routine's immediate
  call far [cs:low]
  cmp ax, 5678h
  jne .wrong
  mov ax, 4C00h
  int 21h
.wrong:
  mov ax, 4C01h
  int 21h
routine:
  mov ax, 1234h
  retf
routine_end:
low dw 04F0h, 0
