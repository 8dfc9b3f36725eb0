; Probes for a coprocessor the way compiler run-times do (stepped over: none there), then
; executes an invalid instruction.
org 100h
  fninit
  mov word [cw], 0
  fnstcw [cw]
  fwait
  mov ah, 02h
  mov dl, 'P'
  int 21h
  db 0Fh, 0FFh         ; invalid
  mov ax, 4C00h
  int 21h
cw dw 0
