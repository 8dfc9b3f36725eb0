; Runs for ever without reading the keyboard.
org 100h
again:
  jmp again
