import { describe, expect, test } from 'vitest'
import { formatTimeLeft, liveDetail } from '../../src/run-status.js'

const MB = 1024 * 1024

describe('liveDetail', () => {
  test.each([
    ['the example from the issue', { bytesDone: 327614054, bytesTotal: 600 * MB }, 7.58, '312.4 MB / 600.0 MB · 41.2 MB/s · 剩余 7 秒'],
    ['under a second: bytes only', { bytesDone: 312.4 * MB, bytesTotal: 600 * MB }, 0.9, '312.4 MB / 600.0 MB'],
    ['nothing copied yet: bytes only', { bytesDone: 0, bytesTotal: 600 * MB }, 3, '0 B / 600.0 MB'],
    ['all copied: no time left', { bytesDone: 600 * MB, bytesTotal: 600 * MB }, 6, '600.0 MB / 600.0 MB · 100.0 MB/s'],
    ['minutes left', { bytesDone: 100 * MB, bytesTotal: 1536 * MB }, 10, '100.0 MB / 1.50 GB · 10.0 MB/s · 剩余 2 分 24 秒'],
    ['hours left', { bytesDone: 10240, bytesTotal: 10 * MB }, 10, '10.0 KB / 10.0 MB · 1.0 KB/s · 剩余 2 小时 50 分'],
    ['bytes per second in whole bytes', { bytesDone: 500, bytesTotal: 2000 }, 3, '500 B / 2.0 KB · 167 B/s · 剩余 9 秒'],
    ['a run with no bytes to copy', { bytesDone: 0, bytesTotal: 0 }, 5, ''],
    ['a status without byte counts', {}, 5, ''],
    ['verification: its own percent', { current: '校验中...', percent: 42.7, bytesDone: 1, bytesTotal: 2 }, 9, '已校验 42%'],
    ['verification above 100', { current: '校验中...', percent: 130 }, 9, '已校验 100%'],
  ])('%s', (_, status, seconds, line) => {
    expect(liveDetail({ current: '[3/7] 文档', percent: 50, ...status }, seconds)).toBe(line)
  })
})

describe('formatTimeLeft', () => {
  test.each([
    [0.2, '1 秒'],
    [59, '59 秒'],
    [59.1, '1 分 0 秒'],
    [3599, '59 分 59 秒'],
    [3600, '1 小时 0 分'],
    [90061, '25 小时 1 分'],
  ])('%d seconds read %s', (seconds, text) => {
    expect(formatTimeLeft(seconds)).toBe(text)
  })
})
