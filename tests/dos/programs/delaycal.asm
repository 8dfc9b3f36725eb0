; A delay-loop calibration as the runtime libraries of compiled programs do it at start-up:
; count the turns of a short loop within one timer tick, then turns per millisecond = count /
; 55, a DIV that overflows when the machine runs more than 55 * 65536 turns in a tick. Like
; those libraries it takes the divide error itself and ends with return code 200; 0 when the
; count fits.
org 100h
  mov ax, 2500h             ; INT 0 -> divide_error
  mov dx, divide_error
  int 21h
  mov ax, 40h
  mov es, ax
  mov di, 6Ch
  mov bl, [es:di]
.sync:                      ; to the start of a tick
  cmp bl, [es:di]
  je .sync
  mov bl, [es:di]
  mov ax, 0FFFFh
  mov dx, ax
.count:                     ; DX:AX counts down until the tick ends
  sub ax, 1
  sbb dx, 0
  jc .done
  cmp bl, [es:di]
  je .count
.done:
  not ax
  not dx
  mov cx, 55
  div cx
  mov ax, 4C00h
  int 21h
divide_error:
  mov ax, 4CC8h
  int 21h
