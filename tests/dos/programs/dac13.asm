; The DAC's 256 colours as mode 13h sets them (10h 1017h reads them back), written to RESULT.TXT
; as 16 lines of 16 entries, each the red, green and blue levels (0-3Fh) in hex; the return
; code is 0 when the read back and the DAC ports (3C7h/3C9h) agree on every entry.
org 100h
  mov ax, 0013h
  int 10h
  mov ax, 1017h
  xor bx, bx
  mov cx, 256
  push ds
  pop es
  mov dx, colours
  int 10h
  mov dx, 3C7h                  ; the same through the ports
  xor al, al
  out dx, al
  mov dx, 3C9h
  mov si, colours
  mov cx, 768
  mov byte [differs], 0
.compare:
  in al, dx
  cmp al, [si]
  je .same
  mov byte [differs], 1
.same:
  inc si
  loop .compare
  mov ax, 0003h
  int 10h
  mov si, colours
  mov di, result
  mov bx, digits
  mov cx, 256
.entry:
  mov dx, 3
.level:
  lodsb
  mov ah, al
  shr al, 4
  xlat
  stosb
  mov al, ah
  and al, 0Fh
  xlat
  stosb
  dec dx
  jnz .level
  mov ax, cx
  dec ax
  test al, 0Fh                  ; the 16th entry of a line ends it
  jnz .blank
  mov ax, 0A0Dh
  stosw
  jmp .next
.blank:
  mov al, ' '
  stosb
.next:
  loop .entry
  mov [result_end], di
  mov ah, 3Ch
  xor cx, cx
  mov dx, result_name
  int 21h
  jc .end
  mov bx, ax
  mov ah, 40h
  mov cx, [result_end]
  sub cx, result
  mov dx, result
  int 21h
  mov ah, 3Eh
  int 21h
.end:
  mov ah, 4Ch
  mov al, [differs]
  int 21h
digits db '0123456789ABCDEF'
result_name db 'RESULT.TXT', 0
differs db 0
result_end dw 0
colours times 768 db 0
result:
