; A program that hooks the timer (its own INT 1Ch, chained to the old one) and then waits for
; keys in the four ways: a 16h/01h poll until a key is there, 16h/00h taking that key, then
; 21h/07h, 08h and 01h taking the next ones. The return code is 0 when the keys came as "abcd"
; and the handler ran, else the number of the first wrong step.
org 100h
  mov ax, 351Ch
  int 21h
  mov [old], bx
  mov [old + 2], es
  mov ax, 251Ch
  mov dx, handler
  int 21h
  ; Two ticks go by first, so that the handler has run.
  mov ax, 40h
  mov es, ax
  mov bx, [es:6Ch]
  add bx, 2
.ticks:
  cmp [es:6Ch], bx
  jb .ticks
  mov byte [step], 1
.poll:
  mov ah, 1
  int 16h
  jz .poll
  cmp al, 'a'
  jne done
  mov byte [step], 2
  xor ah, ah
  int 16h
  cmp al, 'a'
  jne done
  mov byte [step], 3
  mov ah, 7
  int 21h
  cmp al, 'b'
  jne done
  mov byte [step], 4
  mov ah, 8
  int 21h
  cmp al, 'c'
  jne done
  mov byte [step], 5
  mov ah, 1
  int 21h
  cmp al, 'd'
  jne done
  mov byte [step], 6
  cmp word [count], 0
  je done
  mov byte [step], 0
done:
  push ds
  lds dx, [old]
  mov ax, 251Ch
  int 21h
  pop ds
  mov al, [step]
  mov ah, 4Ch
  int 21h
handler:
  inc word [cs:count]
  jmp far [cs:old]
old dd 0
count dw 0
step db 0
