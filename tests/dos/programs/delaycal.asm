; A delay-loop calibration as the runtime libraries of compiled programs do it at start-up:
; count the turns of a short loop within one timer tick, then turns per millisecond = count /
; 55, a DIV that overflows when the machine runs more than 55 * 65536 turns in a tick. Like
; those libraries it takes the divide error itself and ends with return code 200. It counts
; three ticks and keeps the most turns (a tick in which the host did not run the machine
; counts fewer). Then, as their delay does, it runs that many turns 550 times (the loop
; reading a byte that does not change) and counts the ticks it took: about 10. Return code 0
; when 4 to 25 (a loaded host runs the loop at other speeds at other times), 1 when fewer, 2
; when more; 3 when the count was under 100 turns per millisecond
; (ticks that came in a burst, not in time). With a command tail it first waits for a key (INT
; 16h), as a program started from a shell's prompt comes after one.
org 100h
  cmp byte [80h], 0
  je .calibration
  xor ah, ah
  int 16h
.calibration:
  mov ax, 2500h             ; INT 0 -> divide_error
  mov dx, divide_error
  int 21h
  mov ax, 40h
  mov es, ax
  mov di, 6Ch
  mov si, 3
.calibrate:
  call sync
  mov ax, 0FFFFh
  mov dx, ax
  call turns
  not ax
  not dx
  mov cx, 55
  div cx
  cmp ax, [per_ms]
  jbe .fewer
  mov [per_ms], ax
.fewer:
  dec si
  jnz .calibrate
  mov al, 3
  cmp word [per_ms], 100
  jb .end
  ; The delay, timed by the tick.
  call sync
  mov si, [es:di]
  push es
  push di
  xor di, di                ; the byte the delay reads: 0000:0000
  mov es, di
  mov bl, [es:di]
  mov cx, 550
.ms:
  mov ax, [per_ms]
  xor dx, dx
  call turns
  loop .ms
  pop di
  pop es
  mov bx, [es:di]
  sub bx, si
  mov al, 1
  cmp bx, 4
  jb .end
  mov al, 2
  cmp bx, 25
  ja .end
  mov al, 0
.end:
  mov ah, 4Ch
  int 21h

; Waits for the start of a tick; BL is the tick's low byte then.
sync:
  mov bl, [es:di]
.wait:
  cmp bl, [es:di]
  je .wait
  mov bl, [es:di]
  ret

; Counts DX:AX down until it passes 0 or the byte at ES:DI is no longer BL.
turns:
  sub ax, 1
  sbb dx, 0
  jc .done
  cmp bl, [es:di]
  je turns
.done:
  ret

divide_error:
  mov ax, 4CC8h
  int 21h

per_ms: dw 0
