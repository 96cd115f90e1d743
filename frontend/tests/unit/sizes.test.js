import { describe, expect, test } from 'vitest'
import { destinationText, driveIcon, formatByteTotal, parseSizeText } from '../../src/sizes.js'

describe('parseSizeText', () => {
  test.each([
    ['', 0],
    ['未知', 0],
    [undefined, 0],
    ['0 B', 0],
    ['512 B', 512],
    ['1.1 KB', 1126.4],
    ['2.0 KB', 2048],
    ['356.4 MB', 356.4 * 1024 * 1024],
    ['1.5 GB', 1610612736],
    ['100.0 GB', 100 * 1024 ** 3],
    // GB is tested before MB and KB, so a text naming several counts as GB.
    ['1 GB (2 MB)', 1024 ** 3],
    // No leading number: not a backend text, counts nothing.
    ['about 3 MB', 0],
  ])('%j counts %d bytes', (text, bytes) => {
    expect(parseSizeText(text)).toBeCloseTo(bytes, 6)
  })
})

describe('formatByteTotal', () => {
  test.each([
    [0, '0 B'],
    [1, '1 B'],
    [512, '512 B'],
    [0.5, '0.5 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1126.4, '1.1 KB'],
    [1280, '1.3 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [1572864, '1.5 MB'],
    [1073741823, '1024.0 MB'],
    [1073741824, '1.00 GB'],
    [1610612736, '1.50 GB'],
    // Exact halves round up in every unit.
    [1310720, '1.3 MB'],
    [1207959552, '1.13 GB'],
    [5 * 1024 ** 4, '5120.00 GB'],
  ])('%d bytes read %s', (n, text) => {
    expect(formatByteTotal(n)).toBe(text)
  })
})

describe('driveIcon', () => {
  test.each([
    ['usb', '💾'],
    ['cdrom', '💿'],
    ['fixed', '💽'],
    ['remote', '📁'],
    ['', '📁'],
  ])('%s shows %s', (type, icon) => {
    expect(driveIcon(type)).toBe(icon)
  })
})

describe('destinationText', () => {
  test.each([
    ['D', '', 'D:\\Vostrelan'],
    ['C', '/home/u/backups', 'C:\\Vostrelan'],
    ['local', '/home/u/backups', '/home/u/backups'],
    ['local', 'E:\\备份 目录', 'E:\\备份 目录'],
  ])('choice %s with folder %j goes to %s', (choice, dir, dest) => {
    expect(destinationText(choice, dir)).toBe(dest)
  })
})
