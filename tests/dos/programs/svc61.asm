; Calls interrupt 61h services and writes the registers they gave back to SVC61.TXT as hex
; words, one line per call: ByteSetting set and query, CursorMode set and query,
; CursorPosition set and query, PlayNote, PlayDialTones (SI), FlagSetting, ReturnZero (AX),
; then the status line at row 20, column 0.
        org 100h

start:
        mov di, out_text

        mov ax, 0E01h           ; store 5
        mov dx, 0FF05h
        int 61h
        mov ax, dx
        call put_hex
        mov ax, 0E00h           ; query
        mov dx, 0FFFFh
        int 61h
        mov ax, dx
        call put_hex

        mov ax, 0F01h           ; cursor mode 2
        mov bx, 0FF02h
        int 61h
        mov ax, bx
        call put_hex
        mov ax, 0F00h
        mov bx, 0FFFFh
        int 61h
        mov ax, bx
        call put_hex

        mov ax, 1001h           ; cursor to row 3, column 10
        mov dx, 030Ah
        int 61h
        mov ax, 1000h
        xor dx, dx
        int 61h
        mov ax, dx
        call put_hex

        mov ax, 1600h           ; note 39h for 50 x 10 ms
        mov dx, 0039h
        mov cx, 50
        int 61h
        mov ax, cx
        call put_hex

        mov ax, 1700h           ; dial 1, A, *
        mov si, keys
        mov cx, 3
        int 61h
        mov ax, si
        sub ax, keys
        call put_hex

        mov ax, 1E01h           ; flag from BX = 7
        mov bx, 7
        int 61h
        mov ax, 1E00h
        xor bx, bx
        int 61h
        mov ax, bx
        call put_hex

        mov ax, 2F55h
        int 61h
        call put_hex

        mov ax, 2E01h
        mov dx, 1400h
        int 61h

%include "write_out.inc"

; AX as four hex digits and a line end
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
        mov al, 13
        stosb
        mov al, 10
        stosb
        ret

file_name       db "SVC61.TXT", 0
keys            db "1A*"
out_text        times 200 db 0
