; Calls each interrupt 60h service and writes what came back to SVC60.TXT, one line each:
; V=version, F=frame drawn, L=line input text, A=text area column 0, P=pick list AX (hex),
; M=message box SI advance (hex), then ends with return code 0.
        org 100h

start:
        mov [line_record + 2], cs
        mov [line_record + 15], cs
        mov di, out_text

        ; 00h: DS:DX at the version text
        push ds
        mov ah, 00h
        int 60h
        mov si, dx
        mov al, 'V'
        call put_key
copy_version:
        lodsb
        or al, al
        jz version_done
        mov [cs:di], al
        inc di
        jmp copy_version
version_done:
        pop ds
        call put_eol

        ; 09h: a double frame at rows 1 to 3, columns 50 to 70
        mov ax, 0901h
        mov dx, 0132h
        mov cx, 0346h
        int 60h
        mov al, 'F'
        call put_key
        call put_eol

        ; 01h: line input in a double frame at column 2, row 5, 40 wide
        mov si, line_record
        mov ah, 01h
        int 60h
        mov al, 'L'
        call put_key
        mov si, line_buffer
        call put_string
        call put_eol

        ; 08h: save the text area, then restore it
        mov si, area
        mov ax, 0800h
        int 60h
        mov ax, 0802h
        int 60h
        mov al, 'A'
        call put_key
        mov si, area
        mov cx, 8
copy_area:
        lodsb
        stosb
        loop copy_area
        call put_eol

        ; 0Fh: pick list at row 10, column 5, double frame, 8 rows asked for
        mov si, pick_text
        mov ax, 0F41h
        mov dx, 0A05h
        mov cx, 0000h
        int 60h
        push ax
        mov al, 'P'
        call put_key
        pop ax
        call put_hex
        call put_eol

        ; 14h: message box at row 15, column 10
        mov si, message
        mov ax, 1400h
        mov dx, 0F0Ah
        int 60h
        sub si, message
        mov al, 'M'
        call put_key
        mov ax, si
        call put_hex
        call put_eol

        ; write the results
%include "write_out.inc"

; AL, then '='
put_key:
        stosb
        mov al, '='
        stosb
        ret

put_eol:
        mov al, 13
        stosb
        mov al, 10
        stosb
        ret

; the NUL-terminated text at DS:SI
put_string:
        lodsb
        or al, al
        jz put_string_done
        stosb
        jmp put_string
put_string_done:
        ret

; AX as four hex digits
put_hex:
        mov cx, 4
put_hex_digit:
        rol ax, 4
        push ax
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe put_hex_store
        add al, 7
put_hex_store:
        stosb
        pop ax
        loop put_hex_digit
        ret

file_name       db "SVC60.TXT", 0
title_text      db "Name", 0, "Type:", 0
pick_text       db "Pick", 0, "One", 0, "Two", 0, "Three", 0, 0
message         db "Done", 0

line_record:
        dw line_buffer, 0       ; text buffer, segment filled in at start
        dw 0, 0
        db 2, 5                 ; X, Y
        db 0
        dw 0
        dw title_text, 0        ; title, segment filled in at start
        dw 0, 0, 0, 0
        db 40, 1                ; width, double frame while editing
        times 8 db 0

line_buffer     db "abc", 0
                times 130 db 0
area            times 320 db 0
out_text        times 600 db 0
