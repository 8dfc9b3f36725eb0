; A child program: prints its command tail, its FCB 1 name and its own path from the
; environment, then ends with return code 7.
org 100h
  mov ah, 40h
  mov bx, 1
  xor ch, ch
  mov cl, [80h]
  mov dx, 81h
  int 21h
  mov dl, '|'
  mov ah, 02h
  int 21h
  mov ah, 40h
  mov bx, 1
  mov cx, 11
  mov dx, 5Dh
  int 21h
  mov dl, '|'
  mov ah, 02h
  int 21h
  mov es, [2Ch]
  xor di, di
  xor al, al
.skip:                  ; past the variables to the double NUL
  mov cx, 0FFFFh
  repne scasb
  cmp byte [es:di], 0
  jne .skip
  add di, 3             ; the NUL, then the count word
.path:
  mov dl, [es:di]
  or dl, dl
  jz .done
  mov ah, 02h
  int 21h
  inc di
  jmp .path
.done:
  mov ax, 4C07h
  int 21h
