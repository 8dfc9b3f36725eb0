; A hot-key program: its own INT 09h reads each scan code at port 60h, keeps it, and chains to
; the BIOS, which puts the keys into the buffer that INT 16h reads. It reads keys until 'q',
; then shows the scan codes its handler saw and the keys it read, in hex, and ends with the
; number of codes seen.
org 100h
  mov ax, 3509h
  int 21h
  mov [old], bx
  mov [old + 2], es
  mov ax, 2509h
  mov dx, handler
  int 21h
.read:
  xor ah, ah
  int 16h
  mov di, [keys_end]
  mov [di], ax
  add word [keys_end], 2
  cmp al, 'q'
  jne .read
  ; Wait a while for the release of the last key to come in too.
  mov cx, 0FFFFh
.drain:
  mov bx, [codes_end]
  cmp byte [bx - 1], 90h
  je .all
  loop .drain
.all:
  push ds
  lds dx, [old]
  mov ax, 2509h
  int 21h
  pop ds
  mov ax, [codes_end]
  sub ax, codes
  mov si, codes
  mov cx, ax
  jcxz .shown
.code:
  lodsb
  call hex
  loop .code
.shown:
  mov dl, '|'
  mov ah, 2
  int 21h
  mov si, keys
.key:
  cmp si, [keys_end]
  je .done
  lodsw
  push ax
  mov al, ah
  call hex
  pop ax
  call hex
  jmp .key
.done:
  mov ax, [codes_end]
  sub ax, codes
  mov ah, 4Ch
  int 21h

; Shows AL as two hex digits and a blank.
hex:
  push ax
  push cx
  mov cl, 4
  mov ah, al
  shr al, cl
  call .digit
  mov al, ah
  and al, 0Fh
  call .digit
  mov dl, ' '
  mov ah, 2
  int 21h
  pop cx
  pop ax
  ret
.digit:
  push ax
  add al, '0'
  cmp al, '9'
  jbe .out
  add al, 7
.out:
  mov dl, al
  mov ah, 2
  int 21h
  pop ax
  ret

handler:
  push ax
  push di
  in al, 60h
  mov di, [cs:codes_end]
  cmp di, codes + 64
  jae .full
  mov [cs:di], al
  inc word [cs:codes_end]
.full:
  pop di
  pop ax
  jmp far [cs:old]

old dd 0
codes_end dw codes
keys_end dw keys
codes times 64 db 0
keys times 32 dw 0
