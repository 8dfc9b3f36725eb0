; Hooks INT 60h through 35h/25h, chains to the old handler with PUSHF / CALL FAR, and calls
; INT 60h twice. The return code is the hook's count of calls plus the AL the service left.
org 100h
  mov ax, 3560h
  int 21h
  mov [old], bx
  mov [old + 2], es
  mov ax, 2560h
  mov dx, hook
  int 21h
  mov ax, 0100h
  int 60h
  mov ax, 0100h
  int 60h
  add al, [count]
  mov ah, 4Ch
  int 21h
hook:
  inc byte [cs:count]
  pushf
  call far [cs:old]
  retf 2
old dd 0
count db 0
