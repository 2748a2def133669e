/*
 * Declares the routines a compiled formula runs with. Every evaluator has one signature: the
 * processor, the whole nodes array with the index of the node to fill, a voice, and a span from
 * start to end of a block, so any operand is reached through the same array. Prepare routines are
 * declared for only some of the names and for the literal: T0, T, noise, rdm, WAVE and G have
 * evaluators here but no prepare routine. The four kind tests match KindTest, so each can be
 * stored in a pointer of that type.
 */
#pragma once

#include "formula/FormulaNode.h"

// What the compiler knows about an indexed name's value, from the processor
// and the name's parameter (digit - 1).
using KindTest = int (*)(TessalyAudioProcessor* processor, int parameter);

// Operators and functions of two operands.
void evalAdd(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalSubtract(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
                  int end);
void evalMultiply(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
                  int end);
// A second multiplication evaluator beside evalMultiply; holdingOf receives the evaluator pointer
// itself, so it can give each of the two its own holding rule.
void evalMultiplyBandLimited(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice,
                             int start, int end);
void evalDivide(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
                int end);
void evalPow(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalMin(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalMax(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);

// Functions of one argument.
void evalDec(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalInt(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalSign(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
              int end);
void evalCos(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalSin(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalLog(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalWave(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
              int end);
void evalG(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
           int end);

// Variables and indexed names.
void evalF(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
           int end);
void evalVel(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalT0(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
            int end);
void evalT1(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
            int end);
void evalLfo(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalT(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
           int end);
void evalAft(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalMdw(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalKtr(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalPtb(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalNoise(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
               int end);
void evalVco(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalEnv(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);
void evalY(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
           int end);
void evalX(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
           int end);
void evalRdm(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end);

// Number literal.
void evalConstant(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
                  int end);

// Prepare functions of the names whose values live outside the node, and of literals.
void prepareF(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);
// Unlike the evaluators, these receive a single node and a block size, with no voice, nodes array
// or span.
void prepareVel(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);
void prepareT1(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);
void prepareLfo(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);
void prepareAft(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);
void prepareMdw(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);
void prepareKtr(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);
void preparePtb(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);
void prepareVco(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);
void prepareEnv(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);
void prepareY(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);
void prepareX(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);
void prepareConstant(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);

// How a node evaluated by evaluate holds over a segment, given its operands'
// holding (Holding::always for an operand it does not have).
int32_t holdingOf(NodeEvaluator evaluate, int32_t first, int32_t second);

// Kind tests of the indexed names.
int checkVco(TessalyAudioProcessor* processor, int parameter);
// Each test takes the processor and the name's parameter (2 for VCO3, Y3 or ENV3) and returns a
// ValueKind bit set, which the compiler combines with what it derives itself.
int checkEnv(TessalyAudioProcessor* processor, int parameter);
int checkY(TessalyAudioProcessor* processor, int parameter);
int checkNonNegative(TessalyAudioProcessor* processor, int parameter);
