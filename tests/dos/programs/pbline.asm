; A compiler stand-in: reads the file named by the command tail and reports the first line
; holding a "!" as "Line N: marked line", then one more line, so the number stands two rows
; above the cursor at the end.
        org 100h
start:  mov si, 81h
        mov bl, [80h]
        xor bh, bh
        mov byte [si+bx], 0
skip:   lodsb
        cmp al, ' '
        je skip
        dec si
        mov dx, si
name:   lodsb
        cmp al, ' '
        je endname
        cmp al, 0
        jne name
endname:
        mov byte [si-1], 0
        mov ax, 3D00h
        int 21h
        jc notfound
        mov bx, ax
        mov ah, 3Fh
        mov cx, 60000
        mov dx, buffer
        int 21h
        jc notfound
        mov cx, ax
        mov si, buffer
        mov di, 1
scan:   jcxz none
        lodsb
        dec cx
        cmp al, 10
        jne notlf
        inc di
        jmp scan
notlf:  cmp al, '!'
        jne scan
        mov dx, msg_line
        mov ah, 9
        int 21h
        mov ax, di
        call printdec
        mov dx, msg_rest
        mov ah, 9
        int 21h
        mov ax, 4C01h
        int 21h
none:   mov dx, msg_ok
        mov ah, 9
        int 21h
        mov ax, 4C00h
        int 21h
notfound:
        mov dx, msg_nf
        mov ah, 9
        int 21h
        mov ax, 4C02h
        int 21h
printdec:
        mov bx, 10
        xor cx, cx
divide: xor dx, dx
        div bx
        push dx
        inc cx
        test ax, ax
        jnz divide
digit:  pop dx
        add dl, '0'
        mov ah, 2
        int 21h
        loop digit
        ret
msg_line db 'Line $'
msg_rest db ': marked line', 13, 10, '1 error', 13, 10, '$'
msg_ok   db 'No errors', 13, 10, '$'
msg_nf   db 'Line 0: cannot open the file', 13, 10, '1 error', 13, 10, '$'
buffer:
