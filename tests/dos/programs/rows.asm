; The text mode's size as a program learns it: reads the columns at 40:4Ah and the rows less
; one at 40:84h, checks INT 10h 0Fh (AH columns), INT 10h 1130h (DL rows less one) and the page
; size at 40:4Ch against them, writes "LINE 1" to "LINE 60" by teletype, each ended by CR LF, so
; the screen scrolls at its last row, and "ROWS=rr COLS=cc" with a line end; then writes
; '#' straight into the first cell of the last row. With a command tail that begins with "3" it sets mode 3
; first. Ends with the rows as the return code, FFh when a report disagrees or the columns are
; not 80.
org 100h
  mov si, 81h
.blanks:
  lodsb
  cmp al, ' '
  je .blanks
  cmp al, '3'
  jne .sized
  mov ax, 0003h
  int 10h
.sized:
  push ds
  mov ax, 40h
  mov ds, ax
  mov cl, [84h]
  inc cl                ; rows
  mov ch, [4Ah]         ; columns
  mov bx, [4Ch]         ; page size
  pop ds
  mov [rows], cl
  mov [columns], ch
  cmp ch, 80
  jne bad
  ; the page holds the cells: columns x rows x 2 bytes, at most 255 more
  mov al, cl
  mul ch
  shl ax, 1
  cmp bx, ax
  jb bad
  sub bx, ax
  cmp bx, 255
  ja bad
  mov ah, 0Fh
  int 10h
  cmp ah, [columns]
  jne bad
  mov ax, 1130h
  mov bh, 0
  int 10h
  inc dl
  cmp dl, [rows]
  jne bad

  mov byte [count], 1
.lines:
  mov si, line_text
  call print
  mov al, [count]
  call number
  call line_end
  inc byte [count]
  cmp byte [count], 61
  jb .lines
  mov si, rows_text
  call print
  mov al, [rows]
  call number
  mov si, columns_text
  call print
  mov al, [columns]
  call number
  call line_end

  ; '#' at the start of the last row, straight into video memory
  mov al, [rows]
  dec al
  mul byte [columns]
  shl ax, 1
  mov di, ax
  mov ax, 0B800h
  mov es, ax
  mov word [es:di], 1E23h
  mov al, [rows]
  mov ah, 4Ch
  int 21h
bad:
  mov ax, 4CFFh
  int 21h

; Writes the NUL-terminated text at si by teletype.
print:
  lodsb
  test al, al
  jz .done
  mov ah, 0Eh
  int 10h
  jmp print
.done:
  ret

; Writes al in decimal (up to 255) by teletype.
number:
  xor ah, ah
  mov bl, 10
  xor cx, cx
.divide:
  div bl
  push ax               ; ah: the digit
  inc cx
  xor ah, ah
  test al, al
  jnz .divide
.digits:
  pop ax
  mov al, ah
  add al, '0'
  mov ah, 0Eh
  int 10h
  loop .digits
  ret

line_end:
  mov ax, 0E0Dh
  int 10h
  mov ax, 0E0Ah
  int 10h
  ret

rows_text db "ROWS=", 0
columns_text db " COLS=", 0
line_text db "LINE ", 0
rows db 0
columns db 0
count db 0
