; Prints a line through INT 17h (print, then status), then a second one through the parallel
; port's registers: wait while busy, put the byte on the data lines, pulse the strobe. The
; printer must get both lines exactly. Ends with 0, or the number of the check that failed.
org 100h
  mov ah, 01h                   ; initialise printer 0
  xor dx, dx
  int 17h
  mov al, 2
  cmp ah, 90h
  jne fail
  mov si, bios_line
.bios:
  lodsb
  or al, al
  jz .bios_done
  mov ah, 00h
  xor dx, dx
  int 17h
  cmp ah, 90h                   ; not busy, selected
  mov al, 3
  jne fail
  jmp .bios
.bios_done:
  mov ah, 02h
  xor dx, dx
  int 17h
  mov al, 4
  cmp ah, 90h
  jne fail
  mov ax, 40h
  mov es, ax
  mov bp, [es:08h]              ; LPT1's base from the BIOS's list
  mov al, 5
  cmp bp, 378h
  jne fail
  mov si, port_line
.port:
  mov bl, [si]
  inc si
  or bl, bl
  jz .port_done
  lea dx, [bp + 1]
.busy:
  in al, dx
  test al, 80h
  jz .busy
  mov dx, bp
  mov al, bl
  out dx, al
  lea dx, [bp + 2]
  mov al, 0Dh                   ; strobe, selected, not initialising
  out dx, al
  mov al, 0Ch
  out dx, al
  jmp .port
.port_done:
  mov ax, 4C00h
  int 21h
fail:
  mov ah, 4Ch
  int 21h
bios_line db "Through INT 17h", 13, 10, 0
port_line db "Through the ports", 9, 0FFh, 13, 10, 0
