; Loads EXEOVL.EXE as an overlay (4B03h) into memory it allocated, with a relocation factor,
; and calls it. Ends with 0 when the overlay answered as loaded, else the number of the check
; that failed.
org 100h
  mov sp, stack_top
  mov ah, 4Ah
  mov bx, (stack_top - $$ + 100h + 15) / 16
  int 21h
  mov byte [check], 1
  mov ah, 48h
  mov bx, 100h
  int 21h
  jc fail
  mov [entry + 2], ax
  mov [block], ax              ; where it loads
  add ax, 100h
  mov [block + 2], ax          ; the relocation factor
  mov byte [check], 2
  mov ax, 4B03h
  mov dx, name
  mov bx, block
  push ds
  pop es
  int 21h
  jc fail
  mov byte [check], 3
  test ax, ax                  ; DOS gives AX = 0 after loading an overlay
  jnz fail
  mov byte [check], 4
  call far [entry]
  mov bx, [block + 2]
  add bx, 12h
  cmp ax, bx
  jne fail
  cmp dx, 0ABCh
  jne fail
  mov byte [check], 5
  mov ax, 4B03h                ; a missing overlay is error 2
  mov dx, missing
  mov bx, block
  int 21h
  jnc fail
  cmp ax, 2
  jne fail
  mov ax, 4C00h
  int 21h
fail:
  mov ah, 4Ch
  mov al, [check]
  int 21h
check db 0
name db 'EXEOVL.EXE', 0
missing db 'NOSUCH.EXE', 0
entry dw 0, 0
block dw 0, 0
  times 256 db 0
stack_top:
