; The CMOS clock as programs read it: waits while the update is in progress, reads the time and
; the date, and compares them with INT 1Ah 02h and 04h; checks status B (24 hours, BCD), status D
; (valid) and the base memory bytes. Writes what it found to RESULT.TXT; the return code is 0
; when all was as on a PC.
org 100h
  mov byte [failed], 0
.again:
  call read_cmos
  mov si, clock_a
  mov di, clock_b
  mov cx, 7
  rep movsb
  mov ah, 2
  int 1Ah
  mov [bios_time], cx
  mov ah, 4
  int 1Ah
  mov [bios_date], cx
  mov [bios_date + 2], dx
  call read_cmos
  mov si, clock_a
  mov di, clock_b
  mov cx, 7
  repe cmpsb
  jne .again  ; a minute passed meanwhile
  mov al, [clock_a + 2]  ; hour, minute
  mov ah, al
  mov al, [clock_a + 1]
  cmp ax, [bios_time]
  je .time_ok
  mov dx, bad_time
  call fail
  jmp .date
.time_ok:
  mov dx, time_ok
  call line
.date:
  mov ah, [clock_a + 6]  ; century, year
  mov al, [clock_a + 5]
  cmp ax, [bios_date]
  jne .bad_date
  mov ah, [clock_a + 4]  ; month, day
  mov al, [clock_a + 3]
  cmp ax, [bios_date + 2]
  jne .bad_date
  mov dx, date_ok
  call line
  jmp .status
.bad_date:
  mov dx, bad_date
  call fail
.status:
  mov al, 0Bh
  call cmos
  and al, 06h
  cmp al, 02h
  je .b_ok
  mov dx, bad_b
  call fail
  jmp .d
.b_ok:
  mov dx, b_ok
  call line
.d:
  mov al, 0Dh
  call cmos
  test al, 80h
  jnz .d_ok
  mov dx, bad_d
  call fail
  jmp .memory
.d_ok:
  mov dx, d_ok
  call line
.memory:
  mov al, 16h
  call cmos
  mov ah, al
  mov al, 15h
  call cmos
  cmp ax, 640
  je .memory_ok
  mov dx, bad_memory
  call fail
  jmp .end
.memory_ok:
  mov dx, memory_ok
  call line
.end:
  call save
  mov al, [failed]
  mov ah, 4Ch
  int 21h

; The clock into clock_a: seconds, minutes, hours, day, month, year, century, read once the
; update in progress is over.
read_cmos:
.uip:
  mov al, 0Ah
  call cmos
  test al, 80h
  jnz .uip
  mov bx, registers
  mov di, clock_a
  mov cx, 7
.next:
  mov al, [bx]
  call cmos
  mov [di], al
  inc bx
  inc di
  loop .next
  ret

; CMOS register AL into AL.
cmos:
  out 70h, al
  jmp short $+2
  in al, 71h
  ret

registers db 00h, 02h, 04h, 07h, 08h, 09h, 32h
time_ok db 'time agrees with INT 1Ah', 13, 10, '$'
bad_time db 'time differs from INT 1Ah', 13, 10, '$'
date_ok db 'date agrees with INT 1Ah', 13, 10, '$'
bad_date db 'date differs from INT 1Ah', 13, 10, '$'
b_ok db 'status B: 24 hours, BCD', 13, 10, '$'
bad_b db 'status B: wrong', 13, 10, '$'
d_ok db 'status D: valid', 13, 10, '$'
bad_d db 'status D: not valid', 13, 10, '$'
memory_ok db 'base memory 640 KiB', 13, 10, '$'
bad_memory db 'base memory wrong', 13, 10, '$'
clock_a times 7 db 0
clock_b times 7 db 0
bios_time dw 0
bios_date dw 0, 0
%include "result.inc"
