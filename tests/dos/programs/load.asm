; Loads CHILD.COM without running it (4B01h), as a debugger does: takes its entry point and
; stack from the parameter block, sets its own terminate address in the child's PSP, starts it
; and gets control back when it ends. Ends with 20h plus the child's return code from 4Dh, or
; the number of the check that failed.
org 100h
  mov sp, stack_top
  mov ah, 4Ah
  mov bx, (stack_top - $$ + 100h + 15) / 16
  int 21h
  mov [block + 4], cs
  mov [block + 8], cs
  mov [block + 12], cs
  mov byte [check], 1
  mov ax, 4B01h
  mov dx, child
  mov bx, block
  int 21h
  jc fail
  mov byte [check], 2
  mov ah, 62h                  ; the child's PSP is the current one
  int 21h
  mov ax, cs
  cmp bx, ax
  je fail
  cmp [block + 14h], bx        ; a .COM starts at PSP:0100h
  jne fail
  cmp word [block + 12h], 100h
  jne fail
  mov [child_psp], bx
  mov es, bx                   ; its end comes to ended
  mov word [es:0Ah], ended
  mov [es:0Ch], cs
  mov [own_sp], sp
  cli
  mov ss, [block + 10h]
  mov sp, [block + 0Eh]
  sti
  pop ax                       ; AX for the child
  mov ds, bx
  jmp far [cs:block + 12h]
ended:
  mov ax, cs
  mov ds, ax
  mov ss, ax
  mov sp, [own_sp]
  mov byte [check], 3
  mov ah, 62h                  ; back to this program's PSP
  int 21h
  mov ax, cs
  cmp bx, ax
  jne fail
  mov ah, 4Dh
  int 21h
  add al, 20h
  mov ah, 4Ch
  int 21h
fail:
  mov ah, 4Ch
  mov al, [cs:check]
  int 21h
check db 0
child_psp dw 0
own_sp dw 0
child db 'CHILD.COM', 0
tail db 10, ' alpha.txt', 13
fcb1 db 0, 'ALPHA   TXT', 0, 0, 0, 0
fcb2 db 0, '           ', 0, 0, 0, 0
block dw 0, tail, 0, fcb1, 0, fcb2, 0, 0, 0, 0, 0
  times 256 db 0
stack_top:
