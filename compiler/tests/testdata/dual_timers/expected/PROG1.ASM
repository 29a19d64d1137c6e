
DATAROZ SEGMENT PARA COMMON USE16 'DATA'
DATAROZ ENDS
;  ... LINE 13
DEC ??DFTM2
JNS L2
MOV ??DFTM2,499

;  ... LINE 14
MOV AL,??CU2
MOV ??CU2,AH
if (_?C2 EQ 1)
CD_B C2
else
CD_W C2
endif

;  ... LINE 15
??2R RECORD ?O:1,?N:1,?M:1,?L:1,?K:1,?J:1,????2:1,?H:1
O EQU __?N1
N EQU __?N1
M EQU __?N1
L EQU __?N1
K EQU __?N1
J EQU __?N1
???2 EQU __?N1
H EQU __?N1
_?__?N1 = 1
__?N1 ??2R <>
END
